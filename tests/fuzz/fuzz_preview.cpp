// Fuzz target: a message decoded for the preview, whole and header only. Every text shown
// must be valid UTF-8, every part's bytes obtainable, and every part file name a safe base
// name; the safety check must judge every part.
#include "FuzzSupport.h"

#include "core/uUtf8.h"
#include "review/uMessageContent.h"
#include "review/uPartSafety.h"

#include <string>

using namespace qm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view raw = fuzz::Input(data, size);
    for (bool headersOnly : {false, true}) {
        const TMessageContent content = DecodeMessage(raw, headersOnly);
        for (const std::string* field :
             {&content.From, &content.To, &content.Cc, &content.Date, &content.Subject,
              &content.XMailer, &content.ReplyAddress, &content.BodyText})
            fuzz::Check(IsValidUtf8(*field), "shown text is UTF-8");
        fuzz::Check(!content.HasParts || content.Parts.size() >= 2, "parts listed from two on");
        for (size_t i = 0; i < content.Parts.size(); ++i) {
            const TMessagePart& part = content.Parts[i];
            fuzz::Check(IsValidUtf8(part.Name) && !part.Name.empty(), "part name is UTF-8");
            const std::string safe = SafePartFileName(part.Name);
            fuzz::Check(!safe.empty() && safe.size() <= 200 &&
                            safe.find('/') == std::string::npos && safe != "." && safe != ".." &&
                            IsValidUtf8(safe),
                        "part file name is a safe base name");
            MayOpenPart(part.Name, part.Head);
            if (i < 4) {
                const std::string bytes = DecodedPart(raw, i);
                if (!part.IsText)
                    fuzz::Check(static_cast<int64_t>(bytes.size()) == part.Size,
                                "decoded part has the listed size");
            }
        }
    }
    return 0;
}
