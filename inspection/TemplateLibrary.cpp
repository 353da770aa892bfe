#include "inspection/TemplateLibrary.h"
