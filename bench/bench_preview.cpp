// Benchmark of the preview's decoding: body text and parts list of a 20 MB message with 50
// attachments and of a 2 MB plain-text message. Each runs in a child process of its own and
// prints its time and peak resident size against the message's size. Then the cost of one
// command on a part (open, save) of the 20 MB message: parsing the message again for it, as
// DecodedPart does, against the message the preview parsed once. Prints figures; never fails
// on time.
#include "review/uMessageContent.h"
#include "review/uPartSafety.h"

#include "TChildMeasure.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace qm;

namespace {

const char* const kHead = "From: Ann <ann@example.com>\r\nTo: bob@example.org\r\n"
                          "Subject: Figures\r\nDate: Wed, 16 Dec 2026 14:05:09 +0000\r\n"
                          "MIME-Version: 1.0\r\n";

// Appends base64 lines of 76 characters (RFC 2045 section 6.8) up to about bytes.
void AppendBase64(std::string& text, size_t bytes, unsigned seed) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t end = text.size() + bytes;
    unsigned state = seed;
    while (text.size() < end) {
        for (int i = 0; i < 76; ++i) {
            state = state * 1103515245 + 12345;
            text += kAlphabet[(state >> 16) & 63];
        }
        text += "\r\n";
    }
}

// Built in place, so that making the message costs no more than the message.
std::string WithAttachments(size_t total, int count) {
    std::string message;
    message.reserve(total + total / 16);
    message += kHead;
    message += "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
               "--outer\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
               "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
               "The figures are attached.\r\n"
               "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
               "<p>The figures are attached.</p>\r\n--alt--\r\n";
    const size_t each = total / static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        const std::string name = "figures" + std::to_string(i) + ".pdf";
        message += "--outer\r\nContent-Type: application/pdf; name=\"" + name +
                   "\"\r\nContent-Disposition: attachment; filename=\"" + name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        AppendBase64(message, each, static_cast<unsigned>(i + 1));
    }
    message += "--outer--\r\n";
    return message;
}

std::string PlainText(size_t total) {
    std::string message;
    message.reserve(total + 256);
    message += kHead;
    message += "Content-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int line = 0; message.size() < total; ++line)
        message += "Line " + std::to_string(line) +
                   " of a long letter, with some text to read and a few more words.\r\n";
    return message;
}

void Measure(const char* name, const std::function<std::string()>& make) {
    InChildProcess([&] {
        // The program has the decoder set up long before a preview: so does the child.
        DecodeMessage("Subject: warm-up\r\n\r\nx\r\n");
        const long before = PeakKilobytes();
        const std::string raw = make();
        const long made = PeakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        const TMessageContent content = DecodeMessage(raw);
        size_t refused = 0;
        for (const TMessagePart& part : content.Parts)
            refused += MayOpenPart(part.Name, part.Head).MayOpen ? 0 : 1;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const long peak = PeakKilobytes();
        const double rawMb = static_cast<double>(raw.size()) / (1024 * 1024);
        const double usedMb = static_cast<double>(peak - before) / 1024;
        std::printf("%-34s %6.1f MB, %5zu parts, body %7zu bytes: %7.1f ms  peak %6.1f MB "
                    "(message %.1f, decoding %.1f more) = %.2f x the message%s\n",
                    name, rawMb, content.Parts.size(), content.BodyText.size(), ms, usedMb,
                    static_cast<double>(made - before) / 1024,
                    static_cast<double>(peak - made) / 1024, usedMb / rawMb,
                    refused ? " (parts refused!)" : "");
    });
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Each part of the message decoded once, parsing the whole message for each (DecodedPart)
// and from the message parsed once (TParsedMessage): the time of one part command.
void MeasurePartCommands(const char* name, const std::function<std::string()>& make) {
    InChildProcess([&] {
        DecodeMessage("Subject: warm-up\r\n\r\nx\r\n");
        auto raw = std::make_shared<const std::string>(make());
        const auto parsing = std::chrono::steady_clock::now();
        const TParsedMessage parsed(raw);
        const double parseMs = MillisecondsSince(parsing);
        const size_t parts = parsed.Content().Parts.size();
        size_t bytes = 0;
        const auto again = std::chrono::steady_clock::now();
        for (size_t i = 0; i < parts; ++i)
            bytes += DecodedPart(*raw, i).size();
        const double againMs = MillisecondsSince(again) / static_cast<double>(parts);
        const auto once = std::chrono::steady_clock::now();
        for (size_t i = 0; i < parts; ++i)
            bytes -= parsed.Part(i).size();
        const double onceMs = MillisecondsSince(once) / static_cast<double>(parts);
        std::printf("%-34s one part command: %6.2f ms parsing the message again, %6.2f ms from "
                    "the message parsed once (%.1f ms, once per preview)%s\n",
                    name, againMs, onceMs, parseMs, bytes ? " (parts differ!)" : "");
    });
}

} // namespace

int main() {
    const size_t mb = 1024 * 1024;
    std::printf("goals: under 150 ms and under 3 x the message size\n");
    for (int run = 0; run < 3; ++run) {
        Measure("20 MB, 50 attachments", [&] { return WithAttachments(20 * mb, 50); });
        Measure("2 MB plain text", [&] { return PlainText(2 * mb); });
    }
    for (int run = 0; run < 3; ++run)
        MeasurePartCommands("20 MB, 50 attachments", [&] { return WithAttachments(20 * mb, 50); });
    return 0;
}
