import Vellumo.Settings

// The settings destination of the window: every pane of the settings.
SettingsView {}
