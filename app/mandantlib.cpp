/*
 * Defines the tenant holder's constructor and its global pointer, initially null.
 */
#include "app/mandantlib.h"

TFmMandantlib* FmMandantlib = nullptr;

TFmMandantlib::TFmMandantlib(QObject* parent) : QObject(parent) { }
