// salvora: the desktop program.
#include "ui/main/salvora_app.h"

int main(int argc, char** argv) { return salvora::ui::RunSalvora(argc, argv); }
