import QtQml

// What a transcript in edit mode tells one quoted line, and how the line answers. The line
// only reads it and never changes it: the caller decides which line is open in the editor,
// where its caret goes and what becomes of the edited text.
//
//   editing: QuotedLineEditing {
//       isEditing: page.isEditing
//       isTextEditing: page.openLine === index
//       initialCaretLocation: page.openLine === index ? page.caretPoint : undefined
//       onBeginEditing: location => { page.caretPoint = location; page.openLine = index }
//       onCommit: text => page.rewrite(index, text)
//       onEndEditing: page.openLine = -1
//   }
QtObject {
    // The transcript is in edit mode: the line is editable.
    property bool isEditing: false
    // This line's text is open in the inline editor; counts only together with isEditing.
    property bool isTextEditing: false
    // The user has changed this line: in edit mode it carries the edited marker.
    property bool isEdited: false
    // The inline editor's identifier for automation (its object name).
    property string identifier: ""
    // Where the caret goes when the editor opens, in the editor's own coordinates (the
    // same as the point beginEditing reported); undefined for none.
    property var initialCaretLocation: undefined
    // Shown in place of the speaker's name whenever set, in or out of edit mode.
    property Component speakerControl: null

    // The editor's text, each time text editing ends (also after Escape, with the text as
    // it was when editing began); endEditing follows.
    signal commit(string text)
    // A click on the line's text in edit mode, from the text area's top-left corner.
    signal beginEditing(point location)
    signal endEditing()
}
