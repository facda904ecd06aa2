#pragma once
// Where the NES/FC worker loads mapper scripts from: the "mapper" folder beside the program.

#include <QString>

// The folder with a trailing '/': the program's folder followed by "/mapper/", unless set otherwise.
QString mapper_script_folder();

// Points the worker at another folder (tests); an empty text goes back to the program's folder.
// Set before the worker starts.
void set_mapper_script_folder(const QString &folder);
