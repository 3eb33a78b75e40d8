#pragma once

namespace vellumo {

// What a stopped recording promises about its transcription: none (transcription is
// off), right away, or once the computer runs on mains power.
enum class TranscriptionPromise { notPromised, now, whenPluggedIn };

} // namespace vellumo
