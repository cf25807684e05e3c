// SMTP through libcurl's multi interface with the slice-and-pump wait. The multi handle
// keeps the connection cache, so it lives as long as the connection should.
#include "core/uSmtp.h"

#include "core/uCurlPump.h"
#include "core/uErrors.h"
#include "core/uTranscript.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace qm {

struct TSmtpSession::TCurl {
    CURLM* Multi = nullptr;
    CURL* Easy = nullptr;
    curl_slist* Recipients = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    ~TCurl() {
        // The multi handle's cleanup closes its cached connection with QUIT.
        if (Multi) curl_multi_cleanup(Multi);
        if (Easy) curl_easy_cleanup(Easy);
        if (Recipients) curl_slist_free_all(Recipients);
    }
};

struct TSmtpSession::TDebug {
    std::shared_ptr<TTranscript> Sink;
    TSecretMask Mask;
    int DataLines = 0; // lines of the message written so far in this send
};

namespace {

constexpr int kQuitWaitSeconds = 2;

// libcurl's view of the conversation, line by line, into the transcript: commands and
// answers masked like the POP3 side, the message itself cut to its first lines.
int WriteDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& debug = *static_cast<TSmtpSession::TDebug*>(user);
    if (!debug.Sink) return 0;
    std::string_view text(data, size);
    if (type == CURLINFO_DATA_OUT) {
        // The message goes out in chunks; only its first lines are of interest.
        for (size_t start = 0; start < text.size() && debug.DataLines < kTranscriptAnswerLines;) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (++debug.DataLines == kTranscriptAnswerLines)
                debug.Sink->Write("C", "... (the rest of the message)");
            else
                debug.Sink->Write("C", line);
            start = end + 1;
        }
        return 0;
    }
    const char* prefix = type == CURLINFO_HEADER_OUT  ? "C"
                         : type == CURLINFO_HEADER_IN ? "S"
                         : type == CURLINFO_TEXT      ? "-"
                                                      : nullptr;
    if (!prefix) return 0; // TLS records and answers' data hold nothing more to read
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (type == CURLINFO_HEADER_OUT) {
            debug.Sink->Write(prefix, debug.Mask.Client(line));
        } else {
            if (type == CURLINFO_HEADER_IN) debug.Mask.Server(line);
            debug.Sink->Write(prefix, line);
        }
        start = end + 1;
    }
    return 0;
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// An envelope address goes into "MAIL FROM:<...>" or "RCPT TO:<...>" as it is: a line end
// would start a second command, a blank or a bracket would add parameters.
void CheckEnvelopeAddress(const std::string& address, const char* what, bool mayBeEmpty) {
    if (address.empty() && !mayBeEmpty) throw std::runtime_error(std::string(what) + " is empty");
    if (HasControl(address) || address.find_first_of(" <>") != std::string::npos)
        throw std::runtime_error(std::string(what) +
                                 " is not a plain mail address (blank, bracket or control "
                                 "character)");
}

// Host names, IPv4 and IPv6 addresses; nothing that could change the meaning of the URL.
void CheckHost(const std::string& host) {
    const bool ok =
        !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                   c == '_' || c == ':';
        });
    if (!ok) throw std::runtime_error("the outgoing server name is not usable: \"" + host + "\"");
}

void CheckHeloName(const std::string& name) {
    const bool ok = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' ||
               c == ']' || c == ':';
    });
    if (!ok) throw std::runtime_error("the greeting name is not usable: \"" + name + "\"");
}

// Every line end becomes CR LF: a bare LF or CR could otherwise end the DATA section early
// on servers that accept them ("SMTP smuggling").
std::string NormaliseLineEnds(const std::string& message) {
    std::string text;
    text.reserve(message.size() + message.size() / 32 + 2);
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r') {
            if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
            text += "\r\n";
        } else if (c == '\n') {
            text += "\r\n";
        } else {
            text += c;
        }
    }
    return text;
}

struct TSource {
    const std::string* Data;
    size_t Offset = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<TSource*>(user);
    const size_t bytes = std::min(size * count, source->Data->size() - source->Offset);
    std::copy_n(source->Data->data() + source->Offset, bytes, buffer);
    source->Offset += bytes;
    return bytes;
}

bool SameServer(const TSmtpServer& a, const TSmtpServer& b) {
    return a.Host == b.Host && a.Port == b.Port && a.Security == b.Security && a.Login == b.Login &&
           a.Password == b.Password && a.HeloName == b.HeloName;
}

std::string Url(const TSmtpServer& server) {
    std::string host = server.Host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]"; // IPv6
    return std::string(server.Security == 3 ? "smtps://" : "smtp://") + host + ":" +
           std::to_string(server.Port) + "/" + server.HeloName;
}

// The kind of a failed send, from libcurl's result and the server's last reply code.
[[noreturn]] void ThrowSmtpError(CURLcode code, long reply, const std::string& text) {
    const std::string serverReply = reply > 0 ? std::to_string(reply) : std::string();
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        throw ETimeout(text, serverReply);
    case CURLE_LOGIN_DENIED:
        throw ELoginRefused(text, serverReply);
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        throw ETlsRefused(text, serverReply);
    default:
        break;
    }
    // RFC 5321 section 4.2.1: 4yz and 5yz replies are refusals.
    if (reply >= 400) throw EServerRefused(text, serverReply);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw EConnectionLost(text, serverReply);
    case CURLE_WEIRD_SERVER_REPLY:
        throw EProtocolViolation(text, serverReply);
    default:
        break;
    }
    throw ENetworkError(text, serverReply);
}

} // namespace

TSmtpSession::TSmtpSession(TPumpEvents pump, int timeOutMs)
    : Pump_(std::move(pump)), TimeOutMs_(std::max(timeOutMs, 1)) {}

TSmtpSession::~TSmtpSession() {
    Close();
}

void TSmtpSession::SetTranscript(std::shared_ptr<TTranscript> transcript) {
    if (!Debug_) Debug_ = std::make_unique<TDebug>();
    Debug_->Sink = std::move(transcript);
}

void TSmtpSession::Close() {
    if (!Curl_) return;
    // libcurl sends QUIT when the multi handle closes its connections, waiting for the
    // answer without pumping; the multi handle takes that wait from the handle added last,
    // so a short one is set and the handle passed through once.
    const long quitSeconds = std::clamp((TimeOutMs_ + 999) / 1000, 1, kQuitWaitSeconds);
    curl_easy_setopt(Curl_->Easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, quitSeconds);
    if (curl_multi_add_handle(Curl_->Multi, Curl_->Easy) == CURLM_OK)
        curl_multi_remove_handle(Curl_->Multi, Curl_->Easy);
    Curl_.reset();
}

void TSmtpSession::Send(const TSmtpServer& server, const std::string& envelopeFrom,
                        const std::string& recipient, const std::string& message) {
    CheckHost(server.Host);
    CheckHeloName(server.HeloName);
    if (server.Port <= 0 || server.Port > 65535)
        throw std::runtime_error("the outgoing server port is not usable: " +
                                 std::to_string(server.Port));
    if (server.Security < 0 || server.Security > 3)
        throw std::runtime_error("unknown connection security " + std::to_string(server.Security));
    CheckEnvelopeAddress(envelopeFrom, "the sender address", true);
    CheckEnvelopeAddress(recipient, "the recipient address", false);
    if (HasControl(server.Login))
        throw std::runtime_error("the login name holds a control character");
    if (server.Password.find('\0') != std::string::npos)
        throw std::runtime_error("the password holds a zero byte");

    if (Curl_ && !SameServer(Server_, server)) Close();
    if (!Curl_) {
        EnsureCurlInitialised();
        auto curl = std::make_unique<TCurl>();
        curl->Multi = curl_multi_init();
        curl->Easy = curl_easy_init();
        if (!curl->Multi || !curl->Easy) throw std::runtime_error("libcurl cannot start");
        Curl_ = std::move(curl);
        Server_ = server;
    }
    CURL* easy = Curl_->Easy;
    const std::string url = Url(server);
    const std::string from = "<" + envelopeFrom + ">";
    const std::string data = NormaliseLineEnds(message);
    TSource source{&data};

    if (Curl_->Recipients) curl_slist_free_all(Curl_->Recipients);
    Curl_->Recipients = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());

    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(easy, CURLOPT_USE_SSL,
                     server.Security == 1   ? CURLUSESSL_TRY
                     : server.Security == 0 ? CURLUSESSL_NONE
                                            : CURLUSESSL_ALL);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* caFile = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    if (!server.Login.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, server.Login.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, server.Password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, Curl_->Recipients);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(easy, CURLOPT_READDATA, &source);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(TimeOutMs_));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeOutMs_));
    // Also bounds the wait for the answer to QUIT when the connection is closed.
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((TimeOutMs_ + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, Curl_->ErrorText);
    Curl_->ErrorText[0] = '\0';
    if (Debug_ && Debug_->Sink) {
        Debug_->DataLines = 0;
        Debug_->Mask = TSecretMask();
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &WriteDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, Debug_.get());
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    }

    CURLcode code = CURLE_OK;
    try {
        code = RunCurlTransfer(Curl_->Multi, easy, Pump_);
    } catch (...) {
        Close();
        throw;
    }

    long connects = 0;
    if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
        ConnectionsOpened_ += static_cast<int>(connects);
    if (code == CURLE_OK) return;

    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    std::string text =
        "sending mail through " + server.Host + ":" + std::to_string(server.Port) +
        " failed: " + (Curl_->ErrorText[0] ? Curl_->ErrorText : curl_easy_strerror(code));
    if (reply > 0) text += " (last server answer " + std::to_string(reply) + ")";
    ThrowSmtpError(code, reply, text);
}

} // namespace qm
