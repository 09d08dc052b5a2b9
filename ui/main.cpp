#include "ui/KeyBaseApp.h"

// The library's entry point creates the one KeyBaseApp.
wxIMPLEMENT_APP(KeyBaseApp);
