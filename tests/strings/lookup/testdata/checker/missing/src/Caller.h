#pragma once
// Scanned by the catalogue check test; never compiled.
inline auto present() { return Strings::localized("area.present", "Present."); }
inline auto absent() { return Strings::format("area.absent", "Absent.", {1}); }
