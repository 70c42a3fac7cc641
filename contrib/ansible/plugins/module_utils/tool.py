# -*- coding: utf-8 -*-
# Copyright (c) 2026 The kvinkjetopt authors
# SPDX-License-Identifier: MIT (see LICENSE in the collection)
"""Running kvinkjetopt_<model> and kvinkjetopt-check for the collection's modules.

The modules keep none of the tool's rules: what a model accepts, how a value
is read, what a rewrite writes and which models are installed are asked of
the tool and its checker.
"""

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import json
import os
import tempfile

from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import string_types

# The tool takes the model from its command's name after this prefix (the
# KV_TOOL_PREFIX the tool is built with; change both together).
TOOL_PREFIX = 'kvinkjetopt_'

# The checker, which lists the installed models (--models --json).
CHECKER = 'kvinkjetopt-check'

# Where get_bin_path looks beyond PATH.
SBIN_DIRS = ('/sbin', '/usr/sbin', '/usr/local/sbin')

# What the modules use of each entry of the --show --json document.
SHOW_FIELDS = ('option', 'key', 'type', 'current')

# What the modules use of each entry of the checker's --models --json.
MODELS_FIELDS = ('model', 'command')

# What a tool from before --dry-run says to the module's dry run: it reads
# --dry-run and the whole pairs after it as words that are not whole pairs.
# A tool that knows --dry-run never says this of that list.
NOT_WHOLE_PAIRS = 'Error: invalid option !!'


class ToolFailure(Exception):
    """A run that failed, as a task reports it: msg, cmd (the argument list),
    and rc and stderr when the program ran and failed."""

    def __init__(self, msg, cmd, rc=None, stderr=None):
        super(ToolFailure, self).__init__(msg)
        self.msg = msg
        self.cmd = cmd
        self.rc = rc
        self.stderr = stderr

    def result(self):
        """The keys a failed task returns for this run."""
        failed = dict(msg=self.msg, cmd=self.cmd)
        if self.rc is not None:
            failed.update(rc=self.rc, stderr=self.stderr)
        return failed


def model_of(command):
    """The model a command's name gives the tool, or None if it gives none."""
    name = os.path.basename(command)
    if name.startswith(TOOL_PREFIX) and len(name) > len(TOOL_PREFIX):
        return name[len(TOOL_PREFIX):]
    return None


def search_places():
    return 'on PATH or in %s' % ', '.join(SBIN_DIRS)


def executable_problem(path):
    """Why path cannot be run, or None. Said before any run, so that the task
    fails with this rather than with a Python error from the run."""
    if not os.path.exists(path):
        return 'does not exist'
    if not os.path.isfile(path) or not os.access(path, os.X_OK):
        return 'is not an executable file'
    return None


def check_command(module, command, what='command'):
    """Fails the task unless command can be run and its name gives the tool a model."""
    if model_of(command) is None:
        module.fail_json(
            msg='%s: %s is not named %s<model>: the tool takes the model from the name '
                'it is started under, after the prefix %s'
                % (what, command, TOOL_PREFIX, TOOL_PREFIX))
    problem = executable_problem(command)
    if problem is not None:
        module.fail_json(msg='%s: %s %s' % (what, command, problem))


def find_command(module, model):
    """The path of kvinkjetopt_<model> where get_bin_path finds it, or None."""
    return module.get_bin_path(TOOL_PREFIX + model)


def missing_command(model):
    return 'no command %s%s %s' % (TOOL_PREFIX, model, search_places())


def command_for_model(module, model, what='model'):
    """The path of kvinkjetopt_<model> where get_bin_path finds it, or fails the task."""
    if not model or '/' in model:
        module.fail_json(msg='%s: %r is not a model name' % (what, model))
    command = find_command(module, model)
    if command is None:
        module.fail_json(msg='%s: %s' % (what, missing_command(model)))
    return command


def find_checker(module, checker=None):
    """The checker: the path given, checked, or kvinkjetopt-check where
    get_bin_path finds it; fails the task without one."""
    if checker is not None:
        problem = executable_problem(checker)
        if problem is not None:
            module.fail_json(msg='checker: %s %s' % (checker, problem))
        return checker
    found = module.get_bin_path(CHECKER)
    if found is None:
        module.fail_json(msg='no %s %s: it lists the installed models; name the models instead '
                             '(models), or give its path (checker)' % (CHECKER, search_places()))
    return found


def installed_models(module, checker):
    """Model -> command, for every model the checker lists (--models --json):
    a command kvinkjetopt_<model> beside it that is the installed tool."""
    args = [checker, '--models', '--json']
    out = run_tool(module, args)
    try:
        entries = json.loads(to_text(out, errors='surrogate_or_strict'))
    except (ValueError, UnicodeError) as e:
        raise ToolFailure('cannot read the output of %s: not JSON (%s)' % (' '.join(args), e), args)
    if not isinstance(entries, list) or not all(
            isinstance(e, dict) and all(isinstance(e.get(f), string_types) for f in MODELS_FIELDS)
            for e in entries):
        raise ToolFailure('cannot read the output of %s: not a list of objects with the '
                          'fields %s' % (' '.join(args), ', '.join(MODELS_FIELDS)), args)
    return dict((e['model'], e['command']) for e in entries)


def run_tool(module, args):
    """Runs args without a shell, each word passed as it is: its stdout bytes,
    or ToolFailure when it cannot be run or ends with a status other than 0."""
    try:
        rc, out, err = module.run_command(args, encoding=None, expand_user_and_vars=False,
                                          handle_exceptions=False)
    except OSError as e:
        raise ToolFailure('cannot run %s: %s' % (args[0], e.strerror or e), args)
    err = to_text(err, errors='surrogate_or_replace')
    if rc != 0:
        raise ToolFailure(err.strip() or 'the tool failed with exit status %d' % rc,
                          args, rc=rc, stderr=err)
    return out


def knows_no_dry_run(failure):
    """Whether a failed dry run says the tool does not know --dry-run."""
    return failure.rc == 2 and (failure.msg == NOT_WHOLE_PAIRS or '--dry-run' in failure.msg)


def rcfile_args(rcfile):
    return [] if rcfile is None else ['-rcfile', rcfile]


def show(module, command, rcfile=None):
    """The tool's --show --json document, or ToolFailure with the tool's message."""
    args = [command] + rcfile_args(rcfile) + ['--show', '--json']
    try:
        out = run_tool(module, args)
    except ToolFailure as e:
        # A tool from before --show takes the words for an option pair.
        if e.rc == 2 and '--show' in e.msg:
            e.msg += ' (does this version of the tool know --show --json?)'
        raise
    problem = None
    try:
        document = json.loads(to_text(out, errors='surrogate_or_strict'))
    except (ValueError, UnicodeError) as e:
        problem = 'not JSON (%s)' % e
    else:
        options = document.get('options') if isinstance(document, dict) else None
        if not isinstance(options, list) or not all(
                isinstance(e, dict) and all(f in e for f in SHOW_FIELDS) for e in options):
            problem = 'no "options" list with the fields %s' % ', '.join(SHOW_FIELDS)
        elif not isinstance(document.get('rc_file'), string_types):
            problem = 'no "rc_file"'
    if problem is not None:
        raise ToolFailure('cannot read the output of %s: %s' % (' '.join(args), problem), args)
    return document


def show_bytes(module, command, data):
    """The tool's --show --json document of these bytes, read from a private
    copy: what the tool reads in exactly the bytes a task returns as its
    diff, whatever another writer does to the rc file meanwhile."""
    fd, copy = tempfile.mkstemp(prefix='rc.', dir=module.tmpdir)
    with os.fdopen(fd, 'wb') as f:
        f.write(data)
    try:
        return show(module, command, copy)
    finally:
        os.unlink(copy)


def current_settings(document):
    """Key -> value as the tool reads it, from a --show --json document."""
    return dict((e['key'], e['current']) for e in document['options'])
