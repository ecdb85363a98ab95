// Defines one global integer with external linkage, zero from the start.
int astrolumeTestSupportAnchor = 0;
