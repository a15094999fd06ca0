/*
 * Builds a failure paragraph whose closing empty line separates it from the next.
 */
#include "engine/log_text.h"

String FileFailureParagraph(const String& lead, const String& path, const String& errorText) {
    return String::Format("%s %s\r\n%s\r\n\r\n", lead, path, errorText);
}
