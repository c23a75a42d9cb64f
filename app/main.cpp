/*
 * Builds the application and runs it with the arguments after the program name.
 */
#include "app/ConverterApp.h"
#include "ui/main/Startup.h"

int main(int argc, char** argv)
{
    CConverterApp app(argc, argv);
    return RunTessaly(app, app.arguments().mid(1));
}
