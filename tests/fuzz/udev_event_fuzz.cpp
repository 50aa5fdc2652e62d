// The udev event translation on any three texts, each at the very end of an allocation of
// exactly its bytes and terminator, any of them possibly null.
//
// The input's first byte says which texts are null; the rest is action, subsystem and device
// node separated by zero bytes. Only "add" and "remove" of a non-empty hidraw node give an
// event, named by the node as the path conversion gives it.
#include <clocale>
#include <optional>
#include <string>

#include "base/text.h"
#include "fuzz_check.h"
#include "platform/linux/udev_event.h"

namespace {

struct Text {
    std::optional<std::string> bytes;
    std::unique_ptr<std::uint8_t[]> block;

    const char* get() const { return bytes ? reinterpret_cast<const char*>(block.get()) : nullptr; }
};

Text Place(std::optional<std::string> bytes) {
    Text text{std::move(bytes), nullptr};
    if (text.bytes) {
        text.block = fuzz::ExactCopy(text.bytes->c_str(), text.bytes->size() + 1);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t nulls = in.Byte();
    std::optional<std::string> fields[3];
    for (int i = 0; i < 3; ++i) {
        fields[i] = in.Until(0);
        if ((nulls >> i) & 1) {
            fields[i].reset();
        }
    }
    const Text action = Place(fields[0]);
    const Text subsystem = Place(fields[1]);
    const Text devnode = Place(fields[2]);

    const auto change = platform::TranslateUdevEvent(action.get(), subsystem.get(), devnode.get());

    const bool node = fields[1] == "hidraw" && fields[2] && !fields[2]->empty();
    const bool add = node && fields[0] == "add";
    const bool remove = node && fields[0] == "remove";
    FUZZ_CHECK(change.has_value() == (add || remove));
    if (change) {
        FUZZ_CHECK(change->event == (add ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE));
        FUZZ_CHECK(change->name == MultiByteToWide(fields[2]->c_str()));
    }
    return 0;
}
