// "conf.inf" in the working directory: the port index, LF, the rate index,
// each as one decimal digit.
#pragma once

extern int ConfigHandle;

// Creates the file with port 0 and rate 2 when there is none; a write that
// fails leaves no file.
void EnsureConfigFile();
// Raises EConvertError when a value's byte is not a decimal digit.
void LoadLinkSettings();
// Writes over the start of the file without truncating it; a missing file
// is created with the choice and a final LF.
void SaveLinkSettings();
