/*
 * Keeps the choices in one function-local static, shared by all callers.
 */
#include "services/finish_choices.h"

FinishChoices& FinishDialogChoices() {
    static FinishChoices choices;
    return choices;
}
