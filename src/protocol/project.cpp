/*
 * Compiles the JSON code of Project and Sheet, declared in the header.
 */
#include "protocol/project.hpp"

#include "domain/json/compile_apart.hpp"

QV_JSON_COMPILE_APART(qv::protocol::Project)
QV_JSON_COMPILE_APART(qv::protocol::Sheet)
