// Running the command-line program from tests.
#include "TCliRunner.h"
#include "TTempFolder.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>

namespace qm::test {

TCliResult RunCli(const std::string& programHome, const std::string& arguments,
                  const std::string& input, bool withErrors) {
    // QM_CLI is read on every call; without it no test can run the program.
    const char* cli = std::getenv("QM_CLI");
    if (!cli) throw std::runtime_error("QM_CLI does not name the command-line program");
    // The shell feeds input with printf '%s\n' as one line ending in a newline, sets XDG_DATA_HOME
    // for the program's command only, and either merges standard error into the pipe or discards
    // it.
    std::string command = "printf '%s\\n' '" + input + "' | XDG_DATA_HOME=" + programHome + " " +
                          cli + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    TCliResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot start " + command);
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, that is until the program's output ends.
    while (size_t got = fread(buffer.data(), 1, buffer.size(), pipe))
        result.Output.append(buffer.data(), got);
    // pclose waits for the shell and returns its wait status, decoded as ExitCode does.
    int status = pclose(pipe);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string MakeChallengingProfile(const TTempFolder& folder, int pop3Port, int smtpPort,
                                   const std::string& password, const std::string& options) {
    const std::string home = folder.Path() + "share", data = folder.Path() + "data";
    std::filesystem::create_directory(data);
    const TCliResult added = RunCli(
        home,
        data + " account add --name Ann --server 127.0.0.1 --port " + std::to_string(pop3Port) +
            " --login ann --security 0 --smtp-server 127.0.0.1 --smtp-security 0"
            " --smtp-port " +
            std::to_string(smtpPort),
        password);
    // On failure the command's output serves as the description of what failed.
    if (added.Status != 0) return added.Output;
    std::string file = folder.Read("data/Quillmarsh.ini");
    const size_t at = file.find("[Options]\r\n");
    if (at == std::string::npos) return "no [Options] section: " + file;
    // 11 is the length of "[Options]\r\n", so options become the first lines of that section.
    file.insert(at + 11, options);
    folder.Write("data/Quillmarsh.ini", file);
    folder.Write("challenge.txt", "Reply with %number as the subject.\n");
    const TCliResult set =
        RunCli(home, data + " autorespond set --subject Confirm --id 4711 --message-file " +
                         folder.File("challenge.txt"));
    // An empty string means both commands succeeded.
    return set.Status == 0 ? std::string() : set.Output;
}

} // namespace qm::test
