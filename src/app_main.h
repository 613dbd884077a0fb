// The program's start-up, callable from the executable and from tests.
#pragma once

int plumora_main(int argc, char *argv[]);
