/*
 * An override set through set_mapper_script_folder wins, with a '/' added when it lacks one;
 * otherwise the folder beside the program is used.
 */
#include "operations/nes/mapper_folder.h"

#include <QCoreApplication>

namespace {

QString folder_override;

} // namespace

QString mapper_script_folder()
{
    if (!folder_override.isEmpty())
        return folder_override.endsWith('/') ? folder_override : folder_override + '/';
    return QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/");
}

void set_mapper_script_folder(const QString &folder)
{
    folder_override = folder;
}
