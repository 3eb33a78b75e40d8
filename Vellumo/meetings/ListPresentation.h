#pragma once

// The list and load decisions and the empty-state kinds come from the design system.
#include "content/EmptyState.h"
#include "content/ListPresentation.h"
