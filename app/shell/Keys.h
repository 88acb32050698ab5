// The keys of the windows work whatever has the focus: a line edit would otherwise take a key
// such as Ctrl+E (the end of the line) that the window's menu gives to an action, and the action
// would not fire while a field is being edited. Keys no action of the window has stay the field's.
#pragma once

namespace keys {

// Installs the filter on the application, once.
void giveShortcutsToActions();

} // namespace keys
