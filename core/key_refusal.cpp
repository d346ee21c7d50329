/*
 * Builds the notice for a refused hot key by joining fixed text fragments. A refusal by the portal
 * gets a single sentence of its own; the other holders get the refused key, who holds it, the keys
 * to choose instead and how to free this one. SystemSnippingHolds decides whether the system's
 * screen capture is named in place of a program.
 */
#include "core/key_refusal.h"

#include <cstddef>
#include <iterator>

#include "core/texts.h"

namespace vtrl {
namespace {

// The text with its one "{}" replaced.
std::string Fill(const char* text, const std::string& value) {
    std::string filled = text;
    const std::size_t at = filled.find("{}");
    if (at != std::string::npos) filled.replace(at, 2, value);
    return filled;
}

// The enum value is the index, so kHotKeyNames must keep the order of HotKey.
std::string NameOf(HotKey key) { return text::kHotKeyNames[static_cast<std::size_t>(key)]; }

// The keys the user may choose instead, in the dialog's order.
std::string OtherKeys(HotKey key) {
    std::string others;
    for (HotKey k : HotKeyTable) {
        if (k == key) continue;
        // The separator precedes every name but the first, so leaving out the refused key never
        // leaves a stray one.
        if (!others.empty()) others += text::kKeyOr;
        others += NameOf(k);
    }
    return others;
}

}  // namespace

bool SystemSnippingHolds(HotKey key, const KeyRefusal& refusal) {
    return key == HotKey::PrintScreen && refusal.holder == KeyRefusal::Holder::Program &&
           refusal.windowsBuild >= kFirstWindows11Build && refusal.printScreenForSnipping.value_or(1) != 0;
}

std::string KeyRefusedNotice(HotKey key, const KeyRefusal& refusal) {
    if (refusal.holder == KeyRefusal::Holder::Portal) return Fill(text::kKeyNotBoundByPortal, NameOf(key));
    const char* held = text::kKeyHeldByProgram;
    const char* release = text::kKeyReleaseProgram;
    // This case is a Program refusal too, so it has to override the default pair set above.
    if (SystemSnippingHolds(key, refusal)) {
        held = text::kKeyHeldBySnipping;
        release = text::kKeyReleaseSnipping;
    } else if (refusal.holder == KeyRefusal::Holder::Desktop) {
        held = text::kKeyHeldByDesktop;
        release = text::kKeyReleaseDesktop;
    }
    return Fill(text::kKeyRefused, NameOf(key)) + held + Fill(text::kKeyChooseOther, OtherKeys(key)) + release;
}

}  // namespace vtrl
