/*
 * Turns the reason Ask is unavailable into the title, message and optional action of a notice. The
 * variant holds exactly one cause, and the first matching branch builds the whole text. An action
 * is offered only for a missing model or an unavailable helper.
 */
#include "asking/AskUnavailableNotice.h"

#include "Strings.h"

#include <fmt/format.h>

namespace vellumo {

// One GB is 1,000,000,000 bytes here, so 4,700,000,000 gives "4.7 GB".
std::string AskUnavailableNotice::gigabytesText(std::int64_t bytes)
{
    // fmt never uses the locale's decimal separator.
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

AskUnavailableNotice::Copy AskUnavailableNotice::copy() const
{
    if (auto busy = std::get_if<Busy>(&cause))
        return {Strings::format("ask.unavailable.busy.title", "The Ask model is busy with the named work.", {busy->work}),
                Strings::localized("ask.unavailable.busy.message", "Ask will resume when the model is free; existing questions are safe."),
                std::nullopt};
    if (auto missing = std::get_if<ModelMissing>(&cause))
        return {Strings::localized("ask.unavailable.modelMissing.title", "The model used by Ask has not been downloaded."),
                Strings::format("ask.unavailable.modelMissing.message",
                                "Says the Ask model can be downloaded right here and names its disk size.", {missing->size}),
                Strings::localized("modelFile.action.download", "Starts downloading a model.")};
    // The download supplies its own title, and its detail when it has one; until then the
    // preparing text stands in.
    if (auto downloading = std::get_if<ModelDownloading>(&cause))
        return {downloading->download.key.title(),
                downloading->download.detail.value_or(Strings::localized("modelDownload.preparing", "A model download is being prepared.")),
                std::nullopt};
    // Reason and action title are shown just as the cause carries them, with no message.
    if (auto helper = std::get_if<HelperUnavailable>(&cause))
        return {helper->reason, std::string(), helper->actionTitle};
    // Reached for UnsupportedHardware. A new alternative in the variant needs its own branch
    // above, or it would show this text.
    return {Strings::localized("ask.unavailable.unsupported.title", "This computer cannot run Ask's model."),
            Strings::localized("ask.unavailable.unsupported.message",
                               "Ask's model cannot run on this computer's hardware, so Ask cannot be enabled."),
            std::nullopt};
}

} // namespace vellumo
