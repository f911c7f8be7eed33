// Process entry of the app (see app_main.hpp).
#include "app_main.hpp"

#ifndef QUOR_AUTOMATION
#define QUOR_AUTOMATION 0
#endif

int main(int argc, char** argv) {
    return quor::run_app(argc, argv, QUOR_AUTOMATION);
}
