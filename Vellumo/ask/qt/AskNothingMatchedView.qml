import QtQuick
import Vellumo.UI
import Vellumo.Ask

// The note standing in for the records when an answer's result holds none.
Text {
    objectName: "ask.nothingMatched"
    padding: 12
    text: Ask.text("nothingMatched")
    font: Theme.font("body")
    color: Theme.colors.textPrimary
    wrapMode: Text.Wrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
