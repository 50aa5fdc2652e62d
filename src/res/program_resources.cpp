/*
 * Builds the module from the separate tables on the first call, and returns a reference to that
 * same object on later ones.
 */
#include "res/program_resources.h"

#include "res/resource.h"
#include "res/resource_tables.h"

const ResourceModule& ProgramResources() {
    static const ResourceModule module{
        {{IDD_ABOUTBOX, AboutDialogTemplate()},
         {IDD_MAIN, MainDialogTemplate()},
         {IDD_SEQUENCE, SequenceDialogTemplate()}},
        {{IDD_MAIN, MainDialogInit()}},
        ProgramStringTable(),
        {{IDI_MAIN, MainIconResource()}},
    };
    return module;
}
