import Vellumo.Groups

// The groups destination of the window: the editor of the meeting groups.
GroupsPane {}
