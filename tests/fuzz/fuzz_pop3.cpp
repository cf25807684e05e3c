// Fuzz target: a POP3 session whose server answers are the fuzz input, served by a fake
// transport: greeting, CAPA, STLS, login, STAT, pipelined UIDL, LIST and TOP, RETR, DELE and
// QUIT. Network errors are the expected outcome of bad answers; anything else is a fault.
#include "FuzzSupport.h"

#include "core/uPop3Client.h"

#include <memory>
#include <string>

using namespace qm;

namespace {

// Serves the input line by line as the server's side of the connection; writes go nowhere.
// Reads past the end fail as a closed connection does.
class TFuzzTransport : public TTransport {
public:
    explicit TFuzzTransport(std::string_view input) : Input_(input) {}

    void Connect(const std::string&, int, int) override { Open_ = true; }
    void StartTls(const std::string&, const std::string&) override { Tls_ = true; }
    void Write(std::string_view) override {
        if (!Open_) throw ENetworkError("write on a closed connection");
    }
    std::string ReadLine(size_t maxLength) override {
        if (!Open_ || Input_.empty()) throw ENetworkError("connection closed");
        const size_t end = Input_.find('\n');
        std::string_view line = Input_.substr(0, end);
        if (line.size() > maxLength) {
            Close();
            throw ELineTooLong("line too long");
        }
        Input_.remove_prefix(end == std::string_view::npos ? Input_.size() : end + 1);
        Read_ += static_cast<int64_t>(line.size()) + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(line);
    }
    void Close() override { Open_ = false; }
    bool IsOpen() const override { return Open_; }
    bool IsTls() const override { return Tls_; }
    void SetReadTimeout(int) override {}
    int64_t BytesRead() const override { return Read_; }

private:
    std::string_view Input_;
    bool Open_ = false;
    bool Tls_ = false;
    int64_t Read_ = 0;
};

constexpr size_t kMaxAnswer = 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the security setting and whether pipelining is allowed.
    const int security = data[0] % 4;
    TPop3Client client(std::make_unique<TFuzzTransport>(fuzz::Input(data + 1, size - 1)));
    client.SetPipelining(data[0] & 4);
    client.SetMaxAnswerBytes(kMaxAnswer); // small, so that inputs reach the bound
    int64_t progress = 0;
    client.SetProgress([&](int64_t bytes) { progress = bytes; });
    try {
        client.Connect("pop.example.org", 110, security, "", 1000);
        client.Login("user", "secret");
        client.ExecutePositive("STAT");
        client.PlanAhead({"UIDL", "LIST 1", "TOP 1 0", "RETR 1"});
        for (const std::string& line : client.ExecutePositive("UIDL").Lines())
            fuzz::Check(line.find('\n') == std::string::npos, "answer lines are split");
        client.Execute("LIST 1");
        const TPop3Reply top = client.Execute("TOP 1 0");
        fuzz::Check(top.Body.size() <= kMaxAnswer, "answer bounded");
        client.Execute("DELE 1"); // abandons the RETR planned ahead
        client.Execute("RETR 1");
        client.Disconnect();
    } catch (const ENetworkError&) {
        client.Close();
    }
    return 0;
}
