import Vellumo.Tray

// Where no tray shows the panel, the sidebar carries its recording block: why recording is
// blocked and its remedy, or the record button with what runs.
TrayStatusBlock {}
