// The outgoing server's probe: one SMTP conversation that ends before MAIL FROM.
#include "checking/uSmtpProbe.h"

#include "core/uErrors.h"
#include "core/uText.h"
#include "core/uTls.h"
#include "filtering/uAutorespond.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace qm {
namespace {

// Each reply line is read with a bound of 4096 characters, and a reply may have at most 100 lines;
// past that, ReadReply throws EProtocolViolation instead of reading on.
constexpr size_t kMaxReplyLine = 4096;
constexpr int kMaxReplyLines = 100;

// Code is the code of the last line read, and Lines holds every line's text. For code 250 with
// lines "a" and "b", Whole() gives "250 a b" and Text() gives "a".
struct TReply {
    int Code = 0;
    std::vector<std::string> Lines; // the text of each line, without the code
    std::string Text() const { return Lines.empty() ? std::string() : Lines.front(); }
    std::string Whole() const {
        std::string text = std::to_string(Code);
        for (const std::string& line : Lines)
            text += " " + line;
        return text;
    }
};

// One reply (RFC 5321 section 4.2): lines "ddd-text" up to the line "ddd text".
TReply ReadReply(TTransport& transport, const std::string& server) {
    TReply reply;
    // Each line must begin with three digits, followed by nothing, a blank or a hyphen. A hyphen
    // means more lines follow; a blank or a bare "250" ends the reply.
    for (int count = 0; count < kMaxReplyLines; ++count) {
        const std::string line = transport.ReadLine(kMaxReplyLine);
        if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
            !std::isdigit(static_cast<unsigned char>(line[1])) ||
            !std::isdigit(static_cast<unsigned char>(line[2])) ||
            (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            throw EProtocolViolation("the SMTP server " + server + " answered: " + line);
        // Code is overwritten on each line, so the reply carries the code of its final line.
        reply.Code = std::stoi(line.substr(0, 3));
        // The text starts after the fourth character, so "250-" and "250" both give an empty text,
        // and at least one entry is always pushed.
        reply.Lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
        if (line.size() <= 3 || line[3] == ' ') return reply;
    }
    throw EProtocolViolation("the SMTP server " + server + " sent a reply of too many lines");
}

// Sends one command line with CR LF and returns the server's reply without judging its code; each
// caller decides which code means success.
TReply Command(TTransport& transport, const std::string& server, const std::string& line) {
    transport.Write(line + "\r\n");
    return ReadReply(transport, server);
}

std::string Base64(const std::string& data) {
    // EVP_EncodeBlock writes four characters per three input bytes, plus a terminating NUL. For 5
    // bytes the buffer is 4*2+1 = 9, and it is cut to the returned length of 8.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(std::max(length, 0)));
    return out;
}

// EHLO, or HELO when the server does not know it; the extensions it lists.
std::vector<std::string> Greet(TTransport& transport, const std::string& server) {
    TReply reply = Command(transport, server, "EHLO localhost");
    // The first EHLO line names the server, so only the lines after it are extensions. ReadReply
    // always stores at least one line, so begin()+1 is valid. After HELO no extensions are known.
    if (reply.Code == 250) return {reply.Lines.begin() + 1, reply.Lines.end()};
    reply = Command(transport, server, "HELO localhost");
    if (reply.Code != 250)
        throw EServerRefused("the SMTP server " + server +
                                 " refused the greeting: " + reply.Whole(),
                             std::to_string(reply.Code));
    return {};
}

bool Offers(const std::vector<std::string>& extensions, const std::string& keyword) {
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& line) {
        // Only the first word of each line is compared, uppercased, so keyword must be given in
        // uppercase.
        return ToUpperAscii(line.substr(0, line.find(' '))) == keyword;
    });
}

std::string AuthOf(const std::vector<std::string>& extensions) {
    for (const std::string& line : extensions) {
        const std::string word = ToUpperAscii(line.substr(0, line.find(' ')));
        // Both "AUTH PLAIN LOGIN" and the older "AUTH=LOGIN" form match, and the text after the
        // first five characters is taken: "PLAIN LOGIN" and "LOGIN". The first matching line wins.
        if ((word == "AUTH" || word.rfind("AUTH=", 0) == 0)) {
            return TrimBlanks(line.substr(5));
        }
    }
    return {};
}

void StartTls(TTransport& transport, const std::string& host, const std::string& pin,
              TSmtpProbeResult& result) {
    // A refused certificate's fingerprint is kept in result before the error goes on, so the
    // report can show which certificate was refused.
    try {
        transport.StartTls(host, pin);
    } catch (const ECertificateRefused& error) {
        result.RefusedCertificate = error.Fingerprint;
        throw;
    }
    result.Fingerprint = transport.PeerFingerprint();
    result.Tls = transport.PeerTlsInfo();
}

// The login as the challenges would make it, with the first method both know.
std::string LogIn(TTransport& transport, const std::string& server, const TSmtpServer& settings,
                  const std::string& methods) {
    // Padding with blanks makes the searches match whole words: "plain login" becomes " PLAIN
    // LOGIN ", and "XPLAIN" would not match. With no methods listed at all, PLAIN is still tried.
    const std::string offered = " " + ToUpperAscii(methods) + " ";
    TReply reply;
    if (offered.find(" PLAIN ") != std::string::npos || methods.empty()) {
        // PLAIN sends an empty authorization identity, then the login and the password, separated
        // by NUL bytes and encoded in base64.
        reply = Command(transport, server,
                        "AUTH PLAIN " + Base64(std::string(1, '\0') + settings.Login + '\0' +
                                               settings.Password));
    } else if (offered.find(" LOGIN ") != std::string::npos) {
        reply = Command(transport, server, "AUTH LOGIN");
        // Each 334 challenge is answered in turn. Any other code stops the chain, and that reply
        // is the one reported.
        if (reply.Code == 334) reply = Command(transport, server, Base64(settings.Login));
        if (reply.Code == 334) reply = Command(transport, server, Base64(settings.Password));
    } else {
        return "not tried: the server offers neither PLAIN nor LOGIN (" + methods + ")";
    }
    if (reply.Code == 235) return "OK";
    return "refused: " + reply.Whole();
}

void Compose(TSmtpProbeResult& result) {
    std::string& text = result.Text;
    text += "Outgoing Server (SMTP): " + result.Server + "\r\n";
    if (!result.Greeting.empty()) text += "Greeting: " + result.Greeting + "\r\n";
    // The STARTTLS and AUTH lines appear only when EHLO listed extensions, so a server that fell
    // back to HELO shows neither.
    if (!result.Extensions.empty() || result.StartTlsOffered)
        text += std::string("STARTTLS: ") + (result.StartTlsOffered ? "offered" : "not offered") +
                "\r\n";
    if (!result.Extensions.empty())
        text +=
            "AUTH Methods: " + (result.AuthMethods.empty() ? "none" : result.AuthMethods) + "\r\n";
    if (!result.Fingerprint.empty()) {
        text += "TLS: " + result.Tls.Version + ", " + result.Tls.Cipher + "\r\n";
        text += "TLS Certificate (SHA-256): " + GroupedFingerprint(result.Fingerprint) + "\r\n";
        text += "Subject: " + result.Tls.Subject + "\r\n";
        text += "Issuer: " + result.Tls.Issuer + "\r\n";
        text += "Valid: " + result.Tls.NotBefore + " to " + result.Tls.NotAfter + "\r\n";
    }
    if (!result.Login.empty()) text += "SMTP Login: " + result.Login + "\r\n";
    if (result.PlainTextPassword)
        text += "Warning: the SMTP password went out without encryption\r\n";
    if (!result.Error.empty()) text += "Error: " + result.Error + "\r\n";
}

} // namespace

TSmtpProbeResult ProbeSmtpServer(const TAccountItem& account, int timeOutMs, TPumpEvents pump) {
    TSmtpProbeResult result;
    const TSmtpServer settings = AccountSmtpServer(account);
    const std::string& host = settings.Host;
    result.Server = host + ":" + std::to_string(settings.Port);
    std::unique_ptr<TTransport> transport = MakeSocketTransport(std::move(pump));
    try {
        if (host.empty()) throw std::runtime_error("no outgoing mail server is set");
        transport->SetReadTimeout(timeOutMs);
        transport->Connect(host, settings.Port, timeOutMs);
        // Security 3 starts TLS right after connecting, before the greeting. Security 1 uses
        // STARTTLS when offered, and 2 requires it.
        if (settings.Security == 3) StartTls(*transport, host, settings.CertPin, result);
        TReply greeting = ReadReply(*transport, result.Server);
        result.Greeting = greeting.Text();
        if (greeting.Code != 220)
            throw EServerRefused("the SMTP server " + result.Server +
                                     " refused the connection: " + greeting.Whole(),
                                 std::to_string(greeting.Code));
        result.Extensions = Greet(*transport, result.Server);
        result.StartTlsOffered = Offers(result.Extensions, "STARTTLS");
        if (settings.Security == 1 || settings.Security == 2) {
            if (result.StartTlsOffered) {
                const TReply started = Command(*transport, result.Server, "STARTTLS");
                if (started.Code != 220)
                    throw ETlsRefused("the SMTP server " + result.Server +
                                      " refused STARTTLS: " + started.Whole());
                StartTls(*transport, host, settings.CertPin, result);
                // EHLO is sent again over TLS, and its extensions replace the first list, so
                // AuthMethods reflects the encrypted connection. StartTlsOffered keeps the first
                // answer.
                result.Extensions = Greet(*transport, result.Server);
            } else if (settings.Security == 2) {
                throw ENoStartTls("the SMTP server " + result.Server +
                                  " does not offer STARTTLS, which the account requires");
            }
        }
        result.AuthMethods = AuthOf(result.Extensions);
        if (settings.Login.empty()) {
            result.Login = "not set";
        } else {
            // Set before the login is tried, whether or not it succeeds.
            result.PlainTextPassword = !transport->IsTls();
            result.Login = LogIn(*transport, result.Server, settings, result.AuthMethods);
        }
        // QUIT is sent only after the checks are done, so a network error on it is ignored and
        // does not become the probe's Error.
        try {
            Command(*transport, result.Server, "QUIT");
        } catch (const ENetworkError&) {
            // Nothing was sent: a QUIT without answer loses nothing.
        }
    } catch (const std::exception& error) {
        // Any std::exception, the missing host included, ends the probe here. The transport is
        // then closed and the report composed either way, so the caller always receives a result.
        result.Error = error.what();
        result.Failure = std::current_exception();
    }
    transport->Close();
    Compose(result);
    return result;
}

} // namespace qm
