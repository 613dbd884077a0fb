// Plumora PC entry point.
#include "app_main.h"

int main(int argc, char *argv[])
{
    return plumora_main(argc, argv);
}
