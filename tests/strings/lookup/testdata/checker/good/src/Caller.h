#pragma once
// Scanned by the catalogue check test; never compiled.
inline auto present() { return Strings::format("area.present", "Present.", {1}); }
inline auto count(long long n) { return Strings::plural("area.count", "A count.", n); }
