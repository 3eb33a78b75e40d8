import Vellumo.Ask

// The Ask panel's face in the window: the questions, a session, composing.
AskFace {}
