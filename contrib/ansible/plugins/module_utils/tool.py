# -*- coding: utf-8 -*-
# Copyright (c) 2026 The kvinkjetopt authors
# SPDX-License-Identifier: MIT (see LICENSE in the collection)
"""Running kvinkjetopt_<model> for the collection's modules.

The modules keep none of the tool's rules: what a model accepts, how a value
is read and what a rewrite writes are asked of the tool itself.
"""

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import json
import os

from ansible.module_utils.common.text.converters import to_text
from ansible.module_utils.six import string_types

# The tool takes the model from its command's name after this prefix (the
# KV_TOOL_PREFIX the tool is built with; change both together).
TOOL_PREFIX = 'kvinkjetopt_'

# Where get_bin_path looks beyond PATH.
SBIN_DIRS = ('/sbin', '/usr/sbin', '/usr/local/sbin')

# What the modules use of each entry of the --show --json document.
SHOW_FIELDS = ('option', 'key', 'type', 'current')


def model_of(command):
    """The model a command's name gives the tool, or None if it gives none."""
    name = os.path.basename(command)
    if name.startswith(TOOL_PREFIX) and len(name) > len(TOOL_PREFIX):
        return name[len(TOOL_PREFIX):]
    return None


def check_command(module, command):
    """Fails the task unless the tool would find a model in the command's name."""
    if model_of(command) is None:
        module.fail_json(
            msg='command: %s is not named %s<model>: the tool takes the model from the name '
                'it is started under, after the prefix %s'
                % (command, TOOL_PREFIX, TOOL_PREFIX))


def command_for_model(module, model, what='model'):
    """The path of kvinkjetopt_<model> where get_bin_path finds it, or fails the task."""
    if not model or '/' in model:
        module.fail_json(msg='%s: %r is not a model name' % (what, model))
    return module.get_bin_path(TOOL_PREFIX + model, required=True)


def installed_models(module):
    """Model -> command, for every kvinkjetopt_<model> that get_bin_path finds."""
    dirs = os.environ.get('PATH', '').split(os.pathsep) + list(SBIN_DIRS)
    found = {}
    for folder in dirs:
        try:
            names = os.listdir(folder or '.')
        except OSError:
            continue
        for name in names:
            model = model_of(name)
            if model is None or model in found:
                continue
            # get_bin_path skips folders and files that cannot be run, and
            # picks the first of several by its own search order.
            path = module.get_bin_path(name)
            if path:
                found[model] = path
    return found


def run_tool(module, args):
    """Runs the tool without a shell: (exit status, stdout bytes, stderr text)."""
    rc, out, err = module.run_command(args, encoding=None)
    return rc, out, to_text(err, errors='surrogate_or_replace')


def fail_run(module, args, rc, err, result=None, hint=''):
    """Fails the task with the tool's one message line as msg and its status as rc.

    result holds what the task has found so far; the failed run's cmd replaces its cmd.
    """
    failed = dict(result or {})
    failed.update(msg=(err.strip() or 'the tool failed with exit status %d' % rc) + hint,
                  rc=rc, stderr=err, cmd=args)
    module.fail_json(**failed)


def rcfile_args(rcfile):
    return [] if rcfile is None else ['-rcfile', rcfile]


def show(module, command, rcfile=None, result=None):
    """The tool's --show --json document, or fails the task with the tool's message.

    result holds what a failed task returns beside the failed run.
    """
    args = [command] + rcfile_args(rcfile) + ['--show', '--json']
    rc, out, err = run_tool(module, args)
    if rc != 0:
        # A tool from before --show takes the words for an option pair.
        hint = ' (does this version of the tool know --show --json?)' if '--show' in err else ''
        fail_run(module, args, rc, err, result, hint)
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
        failed = dict(result or {})
        failed.update(msg='cannot read the output of %s: %s' % (' '.join(args), problem), cmd=args)
        module.fail_json(**failed)
    return document
