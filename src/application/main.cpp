// The Varneth player: plays the production, or one object in viewer mode.
#include "application/application.h"

int main(int argc, char** argv)
{
    return varneth::RunApplication(argc, argv);
}
