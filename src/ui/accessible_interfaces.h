#pragma once
// Accessible interfaces of the program's own, for the two kinds of widget whose Qt interfaces
// mislead a screen reader on Linux: a plain QFrame holding controls, and a combo box with a name
// of its own. install_accessible_interfaces() may be called any number of times; it keeps nothing
// but Qt's factory entry.

void install_accessible_interfaces();
