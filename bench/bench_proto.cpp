// Memory of large POP3 answers: a 256 MB identifier listing of short lines and a 100 MB
// message read through the built-in POP3 and handed over as protocol texts (with and
// without the size a server gives in its first answer line). Each runs in a
// child process of its own and prints its peak resident size beside the answer's size.
#include "core/uErrors.h"
#include "core/uPluginPOP3.h"
#include "core/uTransport.h"

#include "TChildMeasure.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace qm;

namespace {

// Answers every command at once from a generator, so that the server side holds nothing:
// what the process holds is what the client holds.
class TGeneratedTransport final : public TTransport {
public:
    TGeneratedTransport(size_t answerBytes, bool sayOctets)
        : AnswerBytes_(answerBytes), SayOctets_(sayOctets) {}
    void Connect(const std::string&, int, int) override {
        Open_ = true;
        Queue("+OK ready");
    }
    void StartTls(const std::string&, const std::string&) override {}
    void Write(std::string_view data) override {
        std::string command(data.substr(0, data.find('\r')));
        if (command == "UIDL") {
            Queue("+OK");
            Kind_ = 'U';
        } else if (command.starts_with("RETR")) {
            Queue(SayOctets_ ? "+OK " + std::to_string(AnswerBytes_) + " octets" : "+OK");
            Kind_ = 'R';
        } else {
            Queue(command == "CAPA" ? "-ERR" : "+OK");
        }
        Sent_ = 0;
        Line_ = 0;
    }
    std::string ReadLine(size_t) override {
        if (!Pending_.empty()) {
            std::string line = std::move(Pending_);
            Pending_.clear();
            return line;
        }
        if (Kind_ == 0) throw ENetworkError("no answer expected");
        if (Sent_ >= AnswerBytes_) {
            Kind_ = 0;
            return ".";
        }
        ++Line_;
        std::string line = Kind_ == 'U' ? std::to_string(Line_) + " " + std::to_string(Line_ * 7919)
                                        : "Body line of a large message, number " +
                                              std::to_string(Line_) + ", with some text.";
        Sent_ += line.size() + 2;
        Read_ += static_cast<int64_t>(line.size() + 2);
        return line;
    }
    void Close() override { Open_ = false; }
    bool IsOpen() const override { return Open_; }
    bool IsTls() const override { return false; }
    void SetReadTimeout(int) override {}
    int64_t BytesRead() const override { return Read_; }

private:
    void Queue(std::string line) { Pending_ = std::move(line); }
    size_t AnswerBytes_;
    bool SayOctets_;
    bool Open_ = false;
    std::string Pending_;
    char Kind_ = 0;
    size_t Sent_ = 0;
    size_t Line_ = 0;
    int64_t Read_ = 0;
};

// Runs one reading in a child and prints its figures.
void Measure(const char* name, size_t bytes, bool retr, bool copy, bool sayOctets = true) {
    InChildProcess([&] {
        long before = PeakKilobytes();
        TPluginPOP3 pop3({}, [bytes, sayOctets] {
            return std::make_unique<TGeneratedTransport>(bytes, sayOctets);
        });
        pop3.SetSecurity(0, "");
        pop3.SetMaxAnswerBytes(bytes + 1024);
        pop3.Connect("bench", 110, "POP3", "ann", "secret", 120000);
        size_t size = 0;
        {
            const TRetrieved text = retr ? pop3.RetrieveRaw(1) : pop3.UIDL(-1);
            if (!text.Given) _exit(1);
            // One more copy of the text, as a caller that keeps its own would make.
            size = copy ? std::string(text.Text).size() : text.Text.size();
        }
        long peak = PeakKilobytes();
        double answerMb = static_cast<double>(size) / (1024 * 1024);
        double extraMb = static_cast<double>(peak - before) / 1024;
        std::printf("%-40s answer %8.1f MB  peak RSS %8.1f MB (%.1f MB before)  "
                    "peak/answer %.2f\n",
                    name, answerMb, static_cast<double>(peak) / 1024,
                    static_cast<double>(before) / 1024, extraMb / answerMb);
    });
}

} // namespace

int main() {
    const size_t mb = 1024 * 1024;
    Measure("UIDL listing, short lines", 256 * mb, false, false);
    Measure("RETR message", 100 * mb, true, false);
    Measure("RETR message, no size in the answer", 100 * mb, true, false, false);
    Measure("RETR message, copied once more", 100 * mb, true, true);
    return 0;
}
