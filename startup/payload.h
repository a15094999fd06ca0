// Finding and checking the payload that the builder appended to this program as its ".setup" section.
#pragma once

// Opens the program's own file, walks its section table to ".setup" and checks the payload header.
// Every failure is fatal.
void OpenPayload();
