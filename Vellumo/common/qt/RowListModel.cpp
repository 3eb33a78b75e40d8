#include "common/qt/RowListModel.h"
