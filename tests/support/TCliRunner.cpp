// Running the command-line program from tests.
#include "TCliRunner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>

namespace qm::test {

TCliResult RunCli(const std::string& programHome, const std::string& arguments,
                  const std::string& input, bool withErrors) {
    const char* cli = std::getenv("QM_CLI");
    if (!cli) throw std::runtime_error("QM_CLI does not name the command-line program");
    std::string command = "printf '%s\\n' '" + input + "' | XDG_DATA_HOME=" + programHome + " " +
                          cli + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    TCliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start " + command);
    std::array<char, 4096> buffer{};
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        result.Output.append(buffer.data(), got);
    int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace qm::test
