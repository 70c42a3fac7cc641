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

import base64
import binascii
import json
import os
import pwd
import re
import tempfile

from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import integer_types, string_types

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

# What the fields of --print-rc are, beyond the bytes.
PRINT_RC_FIELDS = (('rc_file', string_types), ('uid', integer_types), ('gid', integer_types),
                   ('mode', string_types), ('content_base64', string_types))
OCTAL_MODE = re.compile(r'^[0-7]{4}$')

# What a tool from before --dry-run or --print-rc says to the module's dry
# run or read: it takes the action's word and the words after it for option
# pairs, and their count is odd. A tool that knows the action never says
# this of those argument lists; a value that merely holds the word gets the
# tool's message about that value.
NOT_WHOLE_PAIRS = 'Error: invalid option !!'

# What the tool says of a file it could not open or make, the path shown.
CANNOT_OPEN = re.compile(r'^Error: (/.*) :cannot open file !!$')

# The statuses of a value the tool refuses: not a token of the option (2),
# a token the model does not offer (11), a number out of range (12). The
# message then names the option first: "Error: -md glossy :invalid option !!".
REFUSED_VALUE = (2, 11, 12)


class ToolFailure(Exception):
    """A run that failed, as a task reports it: msg, cmd (the argument list),
    and rc and stderr when the program ran and failed; hint and allowed
    where the module can say what helps. msg stays the tool's own."""

    def __init__(self, msg, cmd, rc=None, stderr=None):
        super(ToolFailure, self).__init__(msg)
        self.msg = msg
        self.cmd = cmd
        self.rc = rc
        self.stderr = stderr
        self.hint = None
        self.allowed = None

    def result(self):
        """The keys a failed task returns for this run."""
        failed = dict(msg=self.msg, cmd=self.cmd)
        if self.rc is not None:
            failed.update(rc=self.rc, stderr=self.stderr)
        if self.hint is not None:
            failed['hint'] = self.hint
        if self.allowed is not None:
            failed['allowed'] = self.allowed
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


def knows_no_action(failure):
    """Whether a failed --dry-run or --print-rc is the tool's sign that it
    does not know that action."""
    return failure.rc == 2 and failure.msg == NOT_WHOLE_PAIRS


def user_text():
    """The uid the module runs as, and its name where it has one."""
    uid = os.geteuid()
    try:
        return 'uid %d (%s)' % (uid, pwd.getpwuid(uid).pw_name)
    except KeyError:
        return 'uid %d' % uid


def folder_not_writable(folder):
    """Whether folder stands and the module's user may not write it."""
    return os.path.isdir(folder) and not os.access(folder, os.W_OK, effective_ids=True)


def not_writable_hint(folder):
    return ('%s is not writable by %s, the user the module runs as: use become (become: true) '
            'to run the tool as root, or run the task as a user who may write that folder'
            % (folder, user_text()))


def explain_cannot_open(failure):
    """Adds a hint to a rewrite that could not open or make a file in a
    folder the module's user may not write: the folder, the uid, become."""
    match = CANNOT_OPEN.match(failure.msg) if failure.rc is not None else None
    # The tool shows a path with a backslash or control character escaped;
    # such a shown path names no folder here, and gets no hint.
    if match is not None and folder_not_writable(os.path.dirname(match.group(1))):
        failure.hint = not_writable_hint(os.path.dirname(match.group(1)))


def allowed_values(entry):
    """What the model allows for an entry of --show --json: its tokens (a
    list), or its range ({min, max}); None when the entry says neither."""
    if isinstance(entry.get('choices'), list):
        return list(entry['choices'])
    if isinstance(entry.get('min'), integer_types) and isinstance(entry.get('max'), integer_types):
        return dict(min=entry['min'], max=entry['max'])
    return None


def allowed_text(allowed):
    if isinstance(allowed, dict):
        return 'a whole number from %d to %d' % (allowed['min'], allowed['max'])
    if not allowed:
        return 'no token on this model'
    return 'one of %s' % ', '.join(allowed)


def explain_refused_value(failure, options, pairs):
    """Adds hint and allowed to a run that refused one of pairs: what the
    model allows for the option the tool's message names."""
    if failure.rc not in REFUSED_VALUE:
        return
    words = failure.msg.split(' ')
    named = pairs[0::2]
    if len(words) < 3 or words[0] != 'Error:' or words[1] not in named:
        return
    option = words[1]
    value = pairs[2 * named.index(option) + 1]
    entry = next((e for e in options if e['option'] == option), None)
    allowed = allowed_values(entry) if entry is not None else None
    if allowed is None:
        return
    failure.allowed = allowed
    failure.hint = '%s (%s) takes %s' % (entry['key'], option, allowed_text(allowed))
    if isinstance(allowed, list) and value not in allowed:
        same = [token for token in allowed if token.lower() == value.lower()]
        if same:
            failure.hint += '; tokens are case-sensitive: %s' % same[0]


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
            e.hint = ('does this version of the tool know --show --json? The modules need a '
                      'kvinkjetopt that knows --show --json, --print-rc and --dry-run')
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


def print_rc(module, command, rcfile=None):
    """The rc file as the tool read it through its own safe open
    (--print-rc): a dict of rc_file, uid, gid, mode (an int) and content
    (the bytes), all of one open file; or ToolFailure with the tool's
    message. The modules never open an rc file themselves: root would
    then open whatever another user put under the name, and a FIFO would
    block it."""
    args = [command] + rcfile_args(rcfile) + ['--print-rc']
    try:
        out = run_tool(module, args)
    except ToolFailure as e:
        if knows_no_action(e):
            e.hint = ('this version of the tool does not know --print-rc, through which the module '
                      'reads the rc file: install a kvinkjetopt that knows it (the module never '
                      'opens the rc file itself)')
        raise
    problem = None
    try:
        document = json.loads(to_text(out, errors='surrogate_or_strict'))
    except (ValueError, UnicodeError) as e:
        problem = 'not JSON (%s)' % e
    else:
        if not isinstance(document, dict) or not all(
                isinstance(document.get(name), kind) for name, kind in PRINT_RC_FIELDS):
            problem = 'not an object with the fields %s' % ', '.join(n for n, _ in PRINT_RC_FIELDS)
        elif not OCTAL_MODE.match(document['mode']):
            problem = 'the mode %r is not four octal digits' % document['mode']
        else:
            try:
                content = base64.b64decode(document['content_base64'], validate=True)
            except (binascii.Error, ValueError) as e:
                problem = 'content_base64 is not base64 (%s)' % e
    if problem is not None:
        raise ToolFailure('cannot read the output of %s: %s' % (' '.join(args), problem), args)
    return dict(rc_file=document['rc_file'], uid=document['uid'], gid=document['gid'],
                mode=int(document['mode'], 8), content=content)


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
