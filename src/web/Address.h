// Addresses taken from pages, resolved as a browser would.
#pragma once

#include <string>

namespace lumora {

// `address` resolved against `base` (the page it came from). An address that
// already names its scheme, and an empty one, are returned exactly as given.
std::u16string ResolveAddress(const std::u16string& base, const std::u16string& address);

// True for an address starting with "http://" or "https://" (any case).
bool HasWebScheme(const std::u16string& address);

// `address` without the user name and password before its host
// ("http://user:secret@host/a" gives "http://host/a"), for keeping it where
// others may read it. Everything else stays as it was typed.
std::u16string WithoutUserInfo(const std::u16string& address);

}  // namespace lumora
