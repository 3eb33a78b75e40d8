import Vellumo.People

// The people destination of the window: the voices heard, named and to name.
PeoplePane {}
