#include "inspection/GrayConversion.h"
