// Process entry of the executable people start (see launch.hpp).
#include "launcher/launch.hpp"

int main(int argc, char** argv) {
    return quor::launcher::run(argc, argv, QUOR_HOST_NAME);
}
