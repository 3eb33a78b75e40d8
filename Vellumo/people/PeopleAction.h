#pragma once

namespace vellumo {

// The voice actions of the People views.
enum class PeopleAction { rename, merge, status, remove, move };

} // namespace vellumo
