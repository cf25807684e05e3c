// Fuzz target: fetched message text split into header and body, then the header parsed into
// the message's fields, every one of which must be valid UTF-8.
#include "FuzzSupport.h"

#include "checking/uHeaderParser.h"
#include "core/uUtf8.h"

#include <string>

using namespace qm;

namespace {

void CheckAddresses(const std::vector<TAddress>& addresses) {
    for (const TAddress& address : addresses) {
        fuzz::Check(IsValidUtf8(address.Name), "address name is UTF-8");
        fuzz::Check(IsValidUtf8(address.Address), "address is UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::Input(data, size));
    auto [headers, body] = SplitMessageText(text, /*getBody=*/true);
    TCurrentMessage message;
    message.Headers = std::move(headers);
    message.Body = std::move(body);
    ParseHeaders(message);
    for (const std::string* field : {&message.ContentType, &message.Subject, &message.RawSubject,
                                     &message.RawFrom, &message.MsgId, &message.RawDate})
        fuzz::Check(IsValidUtf8(*field), "header field is UTF-8");
    CheckAddresses({message.From});
    CheckAddresses(message.Recipients);
    CheckAddresses(message.CCList);
    CheckAddresses(message.ReplyTo);
    fuzz::Check(message.Priority >= 0 && message.Priority <= 4, "priority in 0..4");
    return 0;
}
