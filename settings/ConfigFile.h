// "conf.inf" in the working directory: the port index, LF, the rate index,
// each as one decimal digit.
#pragma once

extern int ConfigHandle;

// Creates the file with port 0 and rate 2 when there is none.
void EnsureConfigFile();
// Raises EConvertError when a value's byte is not a decimal digit.
void LoadLinkSettings();
// Writes over the start of the file; never creates or truncates it.
void SaveLinkSettings();
