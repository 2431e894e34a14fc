/*
 * Passes the command line to `run_app` and exits with its result.
 */
#include "ui/app.h"

int main(int argc, char** argv)
{
    return run_app(argc, argv);
}
