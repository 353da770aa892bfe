#include "inspection/BmpIO.h"
