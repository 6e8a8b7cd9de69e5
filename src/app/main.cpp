/*
 * Program entry: returns whatever RunQuorvin returns for the given arguments.
 */
#include "app/application_form.h"

int main(int argc, char** argv)
{
    return RunQuorvin(argc, argv);
}
